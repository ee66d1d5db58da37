// The report's static files and the manual come from the installed data
// folder where it has them, and from the program's own copies otherwise.

#include <gtest/gtest.h>

#include <filesystem>

#include "../store/temp_folder.h"
#include "report/report.h"

namespace vt {
namespace {

using testing::TempFolder;

TEST(StaticFiles, InstalledCopiesComeFirstAndTheProgramsOwnFillTheGaps) {
    TempFolder data, work;
    std::filesystem::create_directories(data.file("report"));
    std::filesystem::create_directories(data.file("manual"));
    data.write("report/frame.htm", "<!-- installed frameset -->");
    data.write("manual/index.htm", "<!-- installed manual -->");
    work.write("key.htm", "the user's own legend");

    EXPECT_EQ(install_report_files(work.path, data.path), "");
    EXPECT_EQ(install_manual_files(work.path, data.path), "");
    EXPECT_EQ(work.read("frame.htm"), "<!-- installed frameset -->");
    EXPECT_EQ(work.read("manual/index.htm"), "<!-- installed manual -->");
    // Missing from the installed folder: the program's own copy.
    EXPECT_NE(work.read("manual/chelp.htm").find("<"), std::string::npos);
    EXPECT_EQ(work.read("tick.gif").rfind("GIF", 0), 0u);
    // A file already in the working folder stays.
    EXPECT_EQ(work.read("key.htm"), "the user's own legend");

    // Without an installed folder, every file is the program's own.
    TempFolder bare;
    EXPECT_EQ(install_report_files(bare.path, ""), "");
    EXPECT_NE(bare.read("frame.htm").find("main"), std::string::npos);
}

// A folder that cannot take the files: the first one missing is named, so
// the report can say it is incomplete.
TEST(StaticFiles, AFileThatCannotBeWrittenIsNamed) {
    TempFolder work;
    const std::string gone = work.file("no such folder");
    EXPECT_FALSE(install_report_files(gone, "").empty());
    EXPECT_EQ(install_manual_files(gone, "").rfind("manual/", 0), 0u);
}

TEST(StaticFiles, NoInstalledFolderBesideABuildTreeProgram) {
    // This test runs from the build folder, which has no share/vellumtrek.
    EXPECT_EQ(installed_data_folder(), "");
}

}  // namespace
}  // namespace vt
