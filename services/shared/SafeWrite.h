// Writing a whole file so that a failed write leaves the old one as it was, and so that no
// link planted in the folder can send the bytes anywhere else.
//
// The bytes go to a temporary file made exclusively under a random name beside the target
// (never opened through a link, never an existing file), are flushed to the disk and then
// renamed over the target. A link at the target's own name is replaced, not followed.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Writes bytes as the file `relative` under `folder`. `relative` must stay inside the
// folder: it is taken in its lexically normal form, and one that is absolute or leads out
// through ".." is refused. The folders on its way are made when missing and must be real
// folders: a link among them is refused, so nothing lands outside `folder`. `folder` itself
// is taken as it is given. On failure: false, a message naming the file in error, and the
// target untouched.
bool WriteInsideFolder(const std::string& folder, const std::string& relative,
                       std::string_view bytes, std::string& error);

// The same for a path whose folder exists: writes bytes as the file at `path`.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

} // namespace corvane
