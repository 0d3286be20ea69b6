// The host's text-to-number conversion and the material service read numbers alike: every
// text the host takes as a number the service takes too, and the service refuses every
// text the host refuses. The host reads with the user's decimal separator; the service
// takes both "." and ",", so a text counts as a number for the host when it reads with
// either.
#include "CorvaneLibEntries.h"
#include "ServiceLoader.h"
#include "ui/Numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Row {
    std::string text;
    bool number; // what both sides must say
};

// One number of a color text as the user may type it.
std::vector<Row> Rows() {
    const std::string zeros(400, '0');
    return {
        {"0.5", true},          {"0,5", true},          {"-1.25e1", true},
        {"+2", true},           {".5", true},           {"5.", true},
        {",5", true},           {"3,", true},           {"1.e5", true},
        {"1E-50", true},        {"1e-400", true},       {"-1e-400", true},
        {"1e-99999999999999999999", true},              {"0." + zeros + "1", true},
        {"0", true},            {"-0", true},           {"00012", true},
        {"1.5e+3", true},       {"3.4e38", true},       {"3.4028235e38", true},
        {"1.1754943e-38", true}, {"1e-45", true},       {" 1 ", true},
        {"3.5e38", false},      {"-3.5e38", false},     {"1e39", false},
        {"1e400", false},       {"1e99999999999999999999", false},
        {"1" + zeros + "e-10", false},                  {"1" + zeros, false},
        {"+-1", false},         {"-+1", false},         {"--1", false},
        {"++1", false},         {"", false},            {" ", false},
        {".", false},           {",", false},           {"-", false},
        {"+", false},           {"e5", false},          {".e5", false},
        {"1e", false},          {"1e+", false},         {"1e-", false},
        {"1.5.5", false},       {"1,5.5", false},       {"1,000,000", false},
        {"1e5.5", false},       {"inf", false},         {"-inf", false},
        {"nan", false},         {"infinity", false},    {"0x10", false},
        {"1f", false},          {"1_000", false},       {"1 2", false},
        {"\xD9\xA1", false},    {"1e1e1", false},       {"1d5", false},
    };
}

// The real material service, loaded as the host loads it, with a material whose number and
// color parameters take the texts.
class MaterialService {
public:
    // A service that cannot be loaded or lacks an entry raises service_loader::LoadError,
    // which fails the test naming the reason.
    MaterialService() : cvn_(service_loader::Load<corvanelib::Entries>(CORVANELIB_PATH)) {
        char pattern[] = "/tmp/corvane-numbers-XXXXXX";
        folder_ = mkdtemp(pattern);
        const std::string file = (folder_ / "n.cvmat").string();
        std::ofstream(file) << "corvane-material 1\nname: N\n"
                               "parameter Color\n  type: @vc3\n  value: 1 1 1\n"
                               "parameter Shine\n  type: @flt\n  value: 0.5\n"
                               "render plastic\n  color: =Color\n  roughness: =Shine\n";
        library_ = cvn_.OpenLibrary(file.c_str());
    }
    ~MaterialService() {
        if (library_) cvn_.CloseLibrary(library_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    bool Ready() const { return library_ != 0; }

    // Whether the service takes the text as a number, alone and as each of three.
    bool TakesNumber(const std::string& text, bool& asColor) {
        testing::internal::CaptureStderr(); // the refusals' messages
        const bool asNumber = cvn_.AssignParameterValue(library_, "Shine", "@flt", text.c_str()) == 1;
        const std::string three = text + " " + text + " " + text;
        asColor = cvn_.AssignParameterValue(library_, "Color", "@vc3", three.c_str()) == 1;
        testing::internal::GetCapturedStderr();
        return asNumber;
    }

private:
    corvanelib::Entries cvn_;
    std::filesystem::path folder_;
    CvnLibrary library_ = 0;
};

// Whether the host takes the text as a number with "." or "," as its decimal separator.
bool HostTakesNumber(const std::string& text) {
    const char saved = ui::DecimalSeparator();
    bool taken = false;
    for (char separator : {'.', ','}) {
        ui::SetDecimalSeparator(separator);
        float value = 0;
        taken = taken || ui::TryStrToFloat(text, value);
    }
    ui::SetDecimalSeparator(saved);
    return taken;
}

TEST(NumberAgreement, TheServiceTakesExactlyTheNumbersTheHostTakes) {
    MaterialService service;
    ASSERT_TRUE(service.Ready()) << "the service did not open its material";
    for (const Row& row : Rows()) {
        SCOPED_TRACE("\"" + row.text.substr(0, 60) + "\"");
        EXPECT_EQ(HostTakesNumber(row.text), row.number);
        bool asColor = false;
        EXPECT_EQ(service.TakesNumber(row.text, asColor), row.number);
        EXPECT_EQ(asColor, row.number);
    }
}

} // namespace
