#pragma once
// One material library file opened through the material library service.

#include "lf/LfSceneProxy.h"
#include "ui/Controls.h"
#include "ui/Graphics.h"

#include <cstdint>
#include <string>

// Every operation calls nothing while the service is not loaded (or lacks the entry).
class TCVNLibrary : public ui::TObject {
public:
    // An object that holds no library.
    TCVNLibrary() = default;
    // Opens the file; the handle the service gives is not tested (0 when it cannot).
    explicit TCVNLibrary(const std::string& fileName);
    // Closes the library unless it was attached.
    ~TCVNLibrary() override;
    TCVNLibrary(const TCVNLibrary&) = delete;
    TCVNLibrary& operator=(const TCVNLibrary&) = delete;

    // The service's library; 0 = none.
    uint32_t Handle() const { return handle_; }
    // Whether the handle is owned elsewhere (and so left open on destruction).
    bool Attached() const { return attached_; }

    // Wraps a library owned elsewhere; a handle held before is replaced, not closed.
    void AttachHandle(uint32_t handle);

    // Makes the material, with the values assigned to it, in the proxy's scene; its
    // identifier there.
    uint32_t GetRenderIdent(TLfSceneProxy& proxy);
    void AssignParameterValue(const std::string& name, const std::string& typeTag,
                              const std::string& value);
    // Looks a parameter up: the service's result (1 = found; 0 when the service has no
    // search), and whatever the result, its three texts. When subLibrary is given and the
    // service names a sub-library, subLibrary is attached to it.
    int32_t SearchParameter(const std::string& name, std::string& typeTag, std::string& value,
                            std::string& description, TCVNLibrary* subLibrary = nullptr);
    // Reads the library's preview image into bitmap (see the free function).
    bool ReadPreviewImage(ui::TBitmap& bitmap);

private:
    uint32_t handle_ = 0;
    bool attached_ = false;
};

// Reads the preview image of a library into bitmap as 32-bit pixels, copied bit for bit.
// False with the bitmap untouched when the service has no image ready or gives a size that
// is negative or too large (more than 2^31 - 1 bytes); false after any later failure, with
// the bitmap possibly resized and partly filled.
bool ReadPreviewImage(uint32_t library, ui::TBitmap& bitmap);
