// The material file: a file that opens is read through every reading entry, made in a
// renderer scene, given a small preview and saved; the saved file must open again and read
// the same, and saving it again must give the same bytes.
#include "Services.h"

#include <vector>

namespace {

using fuzz::Cvn;

constexpr int kMaxWalk = 100000; // more records or parameters than any file of 1 MiB holds

// Everything the reading entries give for a library, as one text.
std::string ReadEverything(CvnLibrary library, bool withRecords = true) {
    const fuzz::CvnEntries& cvn = Cvn();
    static std::vector<char> type(CVN_SEARCH_TYPE_SIZE), value(CVN_SEARCH_VALUE_SIZE),
        description(CVN_SEARCH_DESCRIPTION_SIZE), name(4096);
    std::string all;
    auto add = [&all](const char* label, const std::string& text) {
        all.append(label).append("=").append(text).append("\n");
    };

    FUZZ_CHECK(cvn.GetLibraryType(library) == CVN_LIBRARY_MATERIAL);
    FUZZ_CHECK(cvn.GetLibraryOperator(library, name.data(), static_cast<int32_t>(name.size())) == 0);
    add("operator", name.data());

    const int32_t scriptSize = cvn.GetSizeAsPythonScript(library);
    FUZZ_CHECK(scriptSize > 0, "an open material has a script");
    std::vector<char> script(static_cast<size_t>(scriptSize) + 1, '\x7f');
    FUZZ_CHECK(cvn.GetDataAsPythonScript(library, script.data(), scriptSize) == 1, "the script fits its size");
    FUZZ_CHECK(script[static_cast<size_t>(scriptSize) - 1] == '\0' && script[static_cast<size_t>(scriptSize)] == '\x7f',
               "the script ends at its size");
    FUZZ_CHECK(std::string(script.data()).size() + 1 == static_cast<size_t>(scriptSize), "the size counts every byte");
    if (scriptSize > 1) {
        FUZZ_CHECK(cvn.GetDataAsPythonScript(library, script.data(), scriptSize - 1) == 0, "a cut script says so");
        FUZZ_CHECK(std::string(script.data()).size() < static_cast<size_t>(scriptSize) - 1);
    }
    add("script", std::string(script.data()));

    int32_t width = -1, height = -1;
    if (cvn.GetPreviewImageSize(library, &width, &height) == 1) {
        FUZZ_CHECK(width > 0 && height > 0 && width <= 4096 && height <= 4096, "a preview has a sensible size");
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        FUZZ_CHECK(cvn.GetPreviewImage(library, pixels.data()) == 1);
        uint64_t sum = 0;
        for (uint32_t p : pixels) sum = sum * 31 + p;
        add("preview", std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(sum));
    }

    if (withRecords) {
        FUZZ_CHECK(cvn.PrepareGetData(library) == 1);
        int n = 0;
        while (cvn.GetNextDataAsString(library, value.data(), static_cast<int32_t>(value.size())) == 1) {
            FUZZ_CHECK(++n < kMaxWalk, "the record walk ends");
            add("record", value.data());
        }
        FUZZ_CHECK(value[0] == '\0', "after the last record the buffer holds nothing");
    }

    FUZZ_CHECK(cvn.PrepareGetParameter(library) == 1);
    std::vector<std::string> names;
    while (cvn.GetNextParameter(library, name.data(), static_cast<int32_t>(name.size())) == 1) {
        FUZZ_CHECK(static_cast<int>(names.size()) < kMaxWalk, "the parameter walk ends");
        names.emplace_back(name.data());
    }
    for (const std::string& parameter : names) {
        CvnLibrary sub = 0;
        int32_t spare = -1;
        FUZZ_CHECK(cvn.FindParameter(library, parameter.c_str()) == 1, "a listed parameter is found", parameter);
        FUZZ_CHECK(cvn.SearchParameter(library, parameter.c_str(), type.data(), value.data(), description.data(),
                                       &sub, &spare) == 1,
                   "a listed parameter is searched", parameter);
        FUZZ_CHECK(spare == 0);
        add("parameter", parameter + " " + type.data() + " " + value.data() + " " + description.data() +
                             (sub ? " library" : ""));
    }

    for (auto entry : {cvn.GetRoughColor, cvn.GetRoughMap}) {
        FUZZ_CHECK(entry(library, 1, name.data(), static_cast<int32_t>(name.size())) == 0);
        add("rough", name.data());
    }
    return all;
}

// The records with the preview line left out: saving a preview may name its file anew.
std::string RecordsWithoutPreview(CvnLibrary library) {
    static std::vector<char> record(CVN_SEARCH_VALUE_SIZE);
    std::string all;
    Cvn().PrepareGetData(library);
    while (Cvn().GetNextDataAsString(library, record.data(), static_cast<int32_t>(record.size())) == 1)
        if (std::string(record.data()).rfind("preview:", 0) != 0) all.append(record.data()).append("\n");
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The material lies a few folders down, so that relative names that climb stay inside
    // the scratch folder.
    std::filesystem::create_directories(fuzz::Scratch() + "/a/b/c/previews");
    FUZZ_CHECK(Cvn().SelectRoot((fuzz::Scratch() + "/a/b/c").c_str()) == 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::CvnEntries& cvn = Cvn();
    // Each input starts from the same folders, so that what an earlier one saved (a preview
    // in a folder of its choosing) cannot change what this one does.
    std::error_code ec;
    std::filesystem::remove_all(fuzz::Scratch() + "/a", ec);
    std::filesystem::create_directories(fuzz::Scratch() + "/a/b/c/previews");
    const std::string path = fuzz::Scratch() + "/a/b/c/fuzz.cvmat";
    fuzz::WriteFile(path, data, size);
    CvnLibrary library = cvn.OpenLibrary(path.c_str());
    if (!library) return 0;

    ReadEverything(library);
    const std::string records = RecordsWithoutPreview(library);

    LfHandle proxy = fuzz::Lf().CreateLocalSceneProxyTextureMemory(1);
    FUZZ_CHECK(proxy != 0);
    cvn.GetRenderIdent(library, proxy); // refusing the material is fine; crashing is not
    fuzz::Lf().DestroyLocalSceneProxy(proxy);

    const uint32_t preview[4] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0x80ffffffu};
    FUZZ_CHECK(cvn.SetPreviewImage(library, 2, 2, preview) == 1);
    FUZZ_CHECK(cvn.CloseAndSaveLibrary(library) == 1, "a material that opened is saved");
    const std::string saved = fuzz::ReadFile(path);

    CvnLibrary reopened = cvn.OpenLibrary(path.c_str());
    FUZZ_CHECK(reopened != 0, "the saved file opens", saved);
    FUZZ_CHECK(RecordsWithoutPreview(reopened) == records, "the saved file reads as the material did",
               records + "----\n" + saved);
    const std::string everything = ReadEverything(reopened);
    FUZZ_CHECK(cvn.CloseAndSaveLibrary(reopened) == 1);
    FUZZ_CHECK(fuzz::ReadFile(path) == saved, "saving again gives the same bytes");

    CvnLibrary third = cvn.OpenLibrary(path.c_str());
    FUZZ_CHECK(third != 0);
    FUZZ_CHECK(ReadEverything(third) == everything, "a second round trip reads the same");
    cvn.CloseLibrary(third);
    return 0;
}
