// Where a copy of the tool finds the instrument when no --plugin is given: beside itself, then along
// VST_PATH, then in ~/.vst, /usr/local/lib/vst and /usr/lib/vst. The copies here find a stand-in, the
// test plug-in under the instrument's file name, so that the summary shows which copy was loaded.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

// Runs a copy of the render tool inside the test's own folder and judges the module search by what
// the tool prints. SetUp lays out a bin folder with the copy and an empty home, each test then
// places plug-ins in chosen folders, and the tool runs with HOME and VST_PATH pointing into that
// layout. Renders are checked through the module line of the summary or the error text, listings
// through the plain text and the JSON. The two system folders lie outside this control, so the
// tests that need them empty of modules skip themselves otherwise.
class ModuleSearchTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::filesystem::create_directories(file("bin"));
        std::filesystem::create_directories(file("home"));
        // The search starts beside the running binary, so the tool is copied to a folder that
        // holds no module until a test puts one there.
        std::filesystem::copy_file(RENDER_TOOL, file("bin/vornelio-render"));
    }

    // Puts the stand-in into `folder` (relative to the test's folder) and returns its path.
    std::string place(const std::string& folderName) {
        std::filesystem::create_directories(file(folderName));
        const std::filesystem::path target = file(folderName) / "VornelioVSTi.so";
        std::filesystem::copy_file(RENDER_PASS_THROUGH, target);
        return target.string();
    }

    // Gives no --plugin, which is what makes the tool search. With std::nullopt there is no
    // VST_PATH folder to look in, which leaves the other places.
    ToolRun renderWith(const std::optional<std::string>& vstPath) {
        return runTool({"--tail", "0.01", "-o", "out.wav"}, folder(),
                       {{"HOME", file("home").string()}, {"VST_PATH", vstPath}},
                       file("bin/vornelio-render").string());
    }

    static std::string moduleLine(const std::string& path) {
        return "module   RenderTestPlugin (" + path + ")";
    }
};

TEST_F(ModuleSearchTest, CopiedToolLooksBesideItselfThenAlongTheSearchPath) {
    // Copies are added from the lowest precedence to the highest and none is removed, so each
    // render must prefer the newest one over all those placed before it.
    const std::string home = place("home/.vst");
    EXPECT_THAT(renderWith(std::nullopt).out, HasSubstr(moduleLine(home))) << "in ~/.vst";

    const std::string second = place("second");
    // The folder "first" does not exist yet, so the next render also shows that a missing entry of
    // VST_PATH is passed over and the search goes on to "second".
    const std::string path = file("first").string() + ":" + file("second").string();
    EXPECT_THAT(renderWith(path).out, HasSubstr(moduleLine(second))) << "along VST_PATH, before ~/.vst";

    const std::string first = place("first");
    EXPECT_THAT(renderWith(path).out, HasSubstr(moduleLine(first))) << "the first folder of VST_PATH";

    const std::string beside = place("bin");
    EXPECT_THAT(renderWith(path).out, HasSubstr(moduleLine(beside))) << "beside the tool, before all";
}

TEST_F(ModuleSearchTest, MissingInstrumentNamesThePlacesSearched) {
    // An instrument in a system folder would be found and rendered, and the error expected below
    // would not appear.
    for (const char* system : {"/usr/local/lib/vst/VornelioVSTi.so", "/usr/lib/vst/VornelioVSTi.so"}) {
        if (std::filesystem::exists(system)) {
            GTEST_SKIP() << system << " is installed on this machine";
        }
    }

    const ToolRun result = renderWith(file("nowhere").string());

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot find the instrument VornelioVSTi.so"));
    for (const std::string& place :
         {file("bin").string(), file("nowhere").string(), file("home/.vst").string(),
          std::string("/usr/local/lib/vst"), std::string("/usr/lib/vst")}) {
        EXPECT_THAT(result.err, HasSubstr(place));
    }
    EXPECT_THAT(result.err, HasSubstr("--plugin"));
    EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
}

TEST_F(ModuleSearchTest, ListNamesEveryModuleOnTheSearchPathAndGoesOnPastBrokenOnes) {
    // One module that loads, three that fail in different ways, one of them in a subfolder to show
    // that the listing descends, and a file without the .so ending that must not be listed.
    std::filesystem::create_directories(file("plugins/more"));
    std::filesystem::copy_file(RENDER_PASS_THROUGH, file("plugins/a.so"));
    std::filesystem::copy_file(RENDER_NO_ENTRY, file("plugins/b.so"));
    std::filesystem::copy_file(RENDER_CRASH_MAIN, file("plugins/c.so"));
    writeBytes(file("plugins/more/d.so"), {'n', 'o', 't'});
    writeBytes(file("plugins/notes.txt"), {'n', 'o'});
    const std::string home = place("home/.vst");

    const ToolRun list = runTool({"--list"}, folder(),
                                 {{"HOME", file("home").string()}, {"VST_PATH", file("plugins").string()}},
                                 file("bin/vornelio-render").string());

    EXPECT_EQ(list.exitCode, 0) << list.err;
    const std::string plugins = file("plugins").string();
    EXPECT_THAT(list.out, HasSubstr(plugins + "/a.so: RenderTestPlugin, effect, 1 input, 2 outputs\n"));
    EXPECT_THAT(list.out, HasSubstr(plugins + "/b.so: not loaded: module " + plugins +
                                    "/b.so is not a VST 2 plug-in: it exports no entry point"));
    EXPECT_THAT(list.out, HasSubstr(plugins + "/c.so: not loaded: it crashed (signal 6)\n"));
    EXPECT_THAT(list.out, HasSubstr(plugins + "/more/d.so: not loaded: "));
    EXPECT_THAT(list.out, HasSubstr(home + ": RenderTestPlugin, effect"));
    EXPECT_THAT(list.out, ::testing::Not(HasSubstr("notes.txt")));
    // The checks above have to establish that both paths occur: find gives npos for a missing one,
    // and a missing home would pass this comparison.
    EXPECT_LT(list.out.find(plugins), list.out.find(home)) << "in the order of the search path";

    // The same facts as one JSON object: the folders searched, then the modules in the same order.
    const ToolRun json = runTool({"--list", "--json"}, folder(),
                                 {{"HOME", file("home").string()}, {"VST_PATH", file("plugins").string()}},
                                 file("bin/vornelio-render").string());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(pythonReadsJson(json.out));
    const std::map<std::string, std::string> leaves = jsonLeaves(json.out);
    // Leaves are keyed by their dotted path and compared as text, so the count 1 is "1" and a
    // boolean is "true". The VST_PATH folder has index 2, after bin at 0, and ~/.vst follows at 3.
    const std::map<std::string, std::string> expected = {
        {"folders.0", file("bin").string()},
        {"folders.2", plugins},
        {"folders.3", file("home/.vst").string()},
        {"modules.0.path", plugins + "/a.so"},
        {"modules.0.loaded", "true"},
        {"modules.0.name", "RenderTestPlugin"},
        {"modules.0.kind", "effect"},
        {"modules.0.inputs", "1"},
        {"modules.0.outputs", "2"},
        {"modules.1.path", plugins + "/b.so"},
        {"modules.1.loaded", "false"},
        {"modules.1.error",
         "module " + plugins + "/b.so is not a VST 2 plug-in: it exports no entry point \"main\""},
        {"modules.2.error", "it crashed (signal 6)"},
        {"modules.3.path", plugins + "/more/d.so"},
        {"modules.3.loaded", "false"},
        {"modules.4.path", home},
        {"modules.4.name", "RenderTestPlugin"},
    };
    for (const auto& [path, value] : expected) {
        // Asserted before at(), which would throw on a missing key instead of naming the path and
        // showing the output.
        ASSERT_EQ(leaves.count(path), 1u) << path << " in " << json.out;
        EXPECT_EQ(leaves.at(path), value) << path;
    }
    EXPECT_EQ(leaves.count("modules.5.path"), 0u);
}

TEST_F(ModuleSearchTest, ListAsJsonOfAnEmptySearchPathNamesTheFolders) {
    for (const char* system : {"/usr/local/lib/vst", "/usr/lib/vst"}) {
        std::error_code error;
        // is_empty returns false when it fails, for instance on a folder that does not exist, so
        // the error code must be tested too: only a folder that could be read and has entries
        // skips the test.
        if (!std::filesystem::is_empty(system, error) && !error) {
            GTEST_SKIP() << system << " holds modules on this machine";
        }
    }
    const ToolRun json = runTool({"--list", "--json"}, folder(),
                                 {{"HOME", file("home").string()}, {"VST_PATH", file("nowhere").string()}},
                                 file("bin/vornelio-render").string());
    // Finding no module is still a successful listing.
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(pythonReadsJson(json.out));
    const std::map<std::string, std::string> leaves = jsonLeaves(json.out);
    // The folder was never created, yet it is reported, since the list tells where the tool looked
    // and not what exists.
    EXPECT_EQ(leaves.at("folders.2"), file("nowhere").string());
    EXPECT_EQ(leaves.count("modules.0.path"), 0u) << json.out;
}

}  // namespace
}  // namespace rendertest
