/*
 * Wraps one library handle of the material library service. The constructor opens a file and owns
 * the handle it gets, while AttachHandle marks a handle owned elsewhere so the destructor leaves
 * it open. Each method passes handle_ to the matching entry variable, and only when that entry is
 * resolved. SearchParameter copies the service's fixed-size buffers into strings. The preview read
 * checks the reported size before anything is allocated, then copies the pixels row by row.
 */
#include "corvane/CVNLibrary.h"

#include "corvane/CorvaneLibrary.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

TCVNLibrary::TCVNLibrary(const std::string& fileName) {
    if (CorvaneLibraryOpenLibrary) handle_ = CorvaneLibraryOpenLibrary(fileName.c_str());
}

TCVNLibrary::~TCVNLibrary() {
    // Skips a 0 handle, where nothing was opened, and an attached one, which its owner closes.
    if (handle_ != 0 && !attached_ && CorvaneLibraryCloseLibrary) CorvaneLibraryCloseLibrary(handle_);
}

void TCVNLibrary::AttachHandle(uint32_t handle) {
    handle_ = handle;
    attached_ = true;
}

uint32_t TCVNLibrary::GetRenderIdent(TLfSceneProxy& proxy) {
    if (!CorvaneLibraryGetRenderIdent) return 0;
    return CorvaneLibraryGetRenderIdent(handle_, proxy.GetHandle());
}

void TCVNLibrary::AssignParameterValue(const std::string& name, const std::string& typeTag,
                                       const std::string& value) {
    if (CorvaneLibraryAssignParameterValue)
        CorvaneLibraryAssignParameterValue(handle_, name.c_str(), typeTag.c_str(), value.c_str());
}

int32_t TCVNLibrary::SearchParameter(const std::string& name, std::string& typeTag,
                                     std::string& value, std::string& description,
                                     TCVNLibrary* subLibrary) {
    // No size is passed to the service, so each buffer has to hold what it writes; BufferText
    // stops at the buffer's end even without a zero byte.
    constexpr size_t TypeSize = 65536, ValueSize = 65536, DescriptionSize = 256;
    // Zeroed, so that a buffer the service leaves unwritten reads as an empty text.
    auto typeBuffer = std::make_unique<char[]>(TypeSize);
    auto valueBuffer = std::make_unique<char[]>(ValueSize);
    auto descriptionBuffer = std::make_unique<char[]>(DescriptionSize);
    // Starts at 0, so a sub-library the service does not report attaches nothing.
    cvn_api::CvnLibrary sub = 0;
    // Written by the service and not read here.
    int32_t spare = 0;

    int32_t result = 0;
    if (CorvaneLibrarySearchParameter)
        result = CorvaneLibrarySearchParameter(handle_, name.c_str(), typeBuffer.get(),
                                               valueBuffer.get(), descriptionBuffer.get(), &sub,
                                               &spare);
    typeTag = BufferText(typeBuffer.get(), TypeSize);
    value = BufferText(valueBuffer.get(), ValueSize);
    description = BufferText(descriptionBuffer.get(), DescriptionSize);

    if (subLibrary && sub != 0) subLibrary->AttachHandle(sub);
    return result;
}

// Delegates to the free function with this object's handle.
bool TCVNLibrary::ReadPreviewImage(ui::TBitmap& bitmap) { return ::ReadPreviewImage(handle_, bitmap); }

bool ReadPreviewImage(uint32_t library, ui::TBitmap& bitmap) {
    if (!CorvaneLibraryGetPreviewImageSize || !CorvaneLibraryGetPreviewImage) return false;
    int32_t width = 0, height = 0;
    if (CorvaneLibraryGetPreviewImageSize(library, &width, &height) != 1) return false;
    // For example, 30000 by 30000 pixels needs 3.6e9 bytes, which is over 2^31 - 1, so it is
    // refused before the bitmap is touched.
    if (width < 0 || height < 0 ||
        int64_t(width) * height * 4 > std::numeric_limits<int32_t>::max())
        return false;

    try {
        bitmap.SetPixelFormat(ui::pf32bit);
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        const size_t count = size_t(width) * size_t(height);
        // One pixel more than needed, so that the service always gets a valid address.
        std::vector<uint32_t> pixels(count + 1);
        CorvaneLibraryGetPreviewImage(library, pixels.data());
        // A zero width with a nonzero height leaves no bytes to copy, so rows are skipped.
        if (width > 0)
            for (int row = 0; row < height; ++row)
                std::memcpy(bitmap.ScanLine(row), pixels.data() + size_t(row) * size_t(width),
                            size_t(width) * sizeof(uint32_t));
    } catch (...) {
        return false;
    }
    return true;
}
