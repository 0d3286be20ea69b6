// The application object made in a process without one, with options on the command line
// that the window framework would otherwise take up.
#include "ui/Forms.h"

#include <QApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(Application, TheCommandLineChangesNothing) {
    ASSERT_EQ(QApplication::instance(), nullptr);
    std::string words[] = {"Tavrel", "-reverse", "-style", "windows", "-platform", "minimal",
                           "-qwindowtitle", "other", "-stylesheet", "/nonexistent.qss"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    {
        ui::TApplication application(argc, argv.data());
        EXPECT_EQ(QApplication::arguments(), QStringList{"Tavrel"});
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        EXPECT_EQ(application.Title(), "Tavrel");
    }
    // The caller's arguments are left as they were.
    EXPECT_EQ(argc, 10);
    EXPECT_STREQ(argv[1], "-reverse");
}

} // namespace
