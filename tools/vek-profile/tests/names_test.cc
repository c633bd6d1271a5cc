// One name per thing: the names every output of the tool writes (JSON keys, CSV headers, table
// headings and labels, the trace's args and otherData, the report's headings and facts) are
// exactly the names listed in the table "One name per thing" of docs/profile-format.md, and the
// outputs that carry the same thing call it by the same name.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

using Names = std::set<std::string>;

// Reads the whole file in binary mode, so the bytes come back unchanged. A file that cannot be
// opened gives an empty string and reports nothing here; the failure shows up later in the
// caller's own expectations.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkstemp overwrites the six X's in place, which is why the name is a writable array and not a
// pointer to a literal. The file it creates is removed at once, because only its unique name is
// wanted. The returned path, with the suffix added, does not exist yet: the tool writes it and the
// caller removes it.
std::string temporary_path(const std::string& suffix) {
    char name[] = "/tmp/vek-profile-names-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::remove(name);
    return std::string(name) + suffix;
}

// A time shown in a unit names the field it shows: phase_µs is phase_ms.
std::string field_of(std::string name) {
    // Sizes count bytes, so "_µs" is four bytes long in UTF-8 and phase_µs still loses exactly its
    // suffix. The suffixes cannot be confused: phase_ns ends in "ns", not in "_s". A name already
    // in _ms matches none of them and is returned as it is.
    for (const std::string unit : {"_ns", "_µs", "_s"}) {
        if (name.ends_with(unit)) {
            return name.substr(0, name.size() - unit.size()) + "_ms";
        }
    }
    return name;
}

// Every key of a JSON document but those inside "dimensions" (names from the profile, or the
// grouping dimensions, which the CSV headers carry).
void json_keys(simdjson::dom::element element, Names& names) {
    // Walks the tree depth first. An array adds no name of its own but its items are searched, and
    // a plain value ends the recursion, so keys at every depth land in one flat set where repeats
    // merge.
    if (element.is_object()) {
        for (const auto field : simdjson::dom::object(element)) {
            names.insert(std::string(field.key));
            // The key "dimensions" has already been inserted by now and must itself be documented;
            // only what lies below it is skipped.
            if (field.key != "dimensions") {
                json_keys(field.value, names);
            }
        }
    } else if (element.is_array()) {
        for (const simdjson::dom::element item : simdjson::dom::array(element)) {
            json_keys(item, names);
        }
    }
}

Names json_names(const std::string& text) {
    // The parser owns the document that the elements point into, so it has to stay alive until the
    // keys have been copied into the set. The padded copy is there because simdjson reads some
    // bytes beyond the end of its input.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    simdjson::dom::element root;
    EXPECT_EQ(parser.parse(padded).get(root), simdjson::SUCCESS) << text;
    Names names;
    json_keys(root, names);
    return names;
}

// The args of the trace's events and the keys of its otherData: the trace format's own keys
// (traceEvents, ph, ts, ...) are not the tool's names.
Names trace_names(const std::string& text) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    simdjson::dom::element root;
    EXPECT_EQ(parser.parse(padded).get(root), simdjson::SUCCESS);
    Names names;
    for (const simdjson::dom::element event : simdjson::dom::array(root["traceEvents"])) {
        // "X" marks a complete event, one with a start and a duration. Other kinds are passed
        // over, such as the metadata event that names the process, whose args hold a key set by
        // the trace format.
        if (std::string_view(event["ph"]) == "X") {
            // Only the top-level keys of args are taken, as with otherData below; unlike
            // json_keys, this does not descend into nested values.
            for (const auto field : simdjson::dom::object(event["args"])) {
                names.insert(std::string(field.key));
            }
        }
    }
    for (const auto field : simdjson::dom::object(root["otherData"])) {
        names.insert(std::string(field.key));
    }
    return names;
}

// Looks at the first line only; text without a newline is taken whole, since substr accepts npos
// as a length. The line is split at each comma with no regard to quotes, so this works for headers
// made of plain words.
Names csv_names(const std::string& text) {
    Names names;
    std::istringstream header(text.substr(0, text.find('\n')));
    for (std::string name; std::getline(header, name, ',');) {
        names.insert(name);
    }
    return names;
}

// The labels ("name:") of the lines above a table and the headings of its columns (the line
// above a rule of dashes).
Names table_names(const std::string& text) {
    Names names;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // A label is a word of letters, underscores and µ that ends in a colon.
    const auto label = [](const std::string& word) {
        // The size check refuses a lone colon, which has no word before it.
        if (word.size() < 2 || word.back() != ':') {
            return false;
        }
        for (std::size_t i = 0; i + 1 < word.size(); ++i) {
            const char c = word[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            // Bytes with the high bit set pass, because µ is two such bytes in UTF-8. So
            // "sample_count:" and "phase_µs:" are labels, while "12:" and "a-b:" are not.
            if (!letter && (static_cast<unsigned char>(c) & 0x80) == 0) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line is a heading when the line after it holds nothing but dashes and spaces. The test
        // for an empty line is needed because find_first_not_of returns npos for it too, which
        // would turn the last line before each blank one into a heading.
        const bool heading = i + 1 < lines.size() && !lines[i + 1].empty() &&
                             lines[i + 1].find_first_not_of("- ") == std::string::npos;
        if (heading) {
            // Headings are split at white space, so a column heading must be one word; a heading
            // of two words would count as two names.
            std::istringstream words(lines[i]);
            for (std::string word; words >> word;) {
                names.insert(field_of(word));
            }
            // A heading line is not searched for labels as well. The rule below it goes through
            // the label search on the next turn and adds nothing, as it contains no colon.
            continue;
        }
        std::istringstream words(lines[i]);
        for (std::string word; words >> word;) {
            if (label(word)) {
                // The colon goes first, since field_of looks at the end of the word: "phase_µs:"
                // becomes phase_µs and then phase_ms.
                names.insert(field_of(word.substr(0, word.size() - 1)));
            }
        }
    }
    return names;
}

// The report's table headings and facts.
Names report_names(const std::string& page) {
    Names names;
    for (const std::string tag : {"th", "dt"}) {
        // Scans the page as text, once per tag. Each search restarts one character past the last
        // match, so skipping an element cannot stall the loop.
        for (std::size_t at = page.find("<" + tag); at != std::string::npos;
             at = page.find("<" + tag, at + 1)) {
            // The character after the tag name tells a real cell from a longer tag with the same
            // beginning. For "<th>" found at position p, that is the character at p + 3.
            const char after = page[at + 1 + tag.size()];
            if (after != ' ' && after != '>') {
                continue;  // <thead>
            }
            // The name starts after the closing bracket of the opening tag, so attributes are left
            // out, and runs to the matching end tag.
            const std::size_t start = page.find('>', at) + 1;
            std::string name = page.substr(start, page.find("</" + tag + ">", start) - start);
            for (std::size_t wbr = name.find("<wbr>"); wbr != std::string::npos;
                 wbr = name.find("<wbr>")) {
                // Five is the length of "<wbr>", a mark where a long word may be broken. With it
                // removed, "sample_<wbr>count" reads as sample_count. Other markup inside a cell
                // would stay in the name.
                name.erase(wbr, 5);
            }
            names.insert(field_of(name));
        }
    }
    return names;
}

// The names in the first column of the table under "### One name per thing".
Names documented_names() {
    // The docs directory is found as a sibling of the examples directory. This relies on
    // VEK_EXAMPLES_DIR having no trailing slash, because parent_path would then strip only the
    // slash.
    const std::string docs = read_file(std::filesystem::path(VEK_EXAMPLES_DIR).parent_path() /
                                       "docs" / "profile-format.md");
    const std::size_t section = docs.find("### One name per thing");
    EXPECT_NE(section, std::string::npos);
    Names names;
    std::istringstream in(docs.substr(section));
    std::string line;
    // Drops the section's heading line, so the loop starts with the text below it.
    std::getline(in, line);
    bool in_table = false;
    while (std::getline(in, line)) {
        // Only rows whose first cell opens with a backtick count, which leaves out the table's
        // header row and its separator.
        if (line.starts_with("| `")) {
            in_table = true;
            const std::string first = line.substr(1, line.find('|', 1) - 1);
            // One cell may list several names: "| `a`, `b` | text |" gives both a and b. Each turn
            // takes the text between a pair of backticks, so they must be balanced within the
            // cell.
            for (std::size_t open = first.find('`'); open != std::string::npos;) {
                const std::size_t close = first.find('`', open + 1);
                names.insert(first.substr(open + 1, close - open - 1));
                open = first.find('`', close + 1);
            }
        } else if (in_table && !line.starts_with("|")) {
            // The first line after the table that does not start with a bar ends the search, so
            // later tables in the document are not read.
            break;
        }
    }
    return names;
}

// Uses EXPECT because gtest's ASSERT macros only work in functions that return void. After a
// failed run the caller still gets whatever was printed, and the tool's error text appears in the
// failure message.
std::string output_of(const std::vector<std::string>& arguments) {
    const ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The outputs of every subcommand in every form, by what they are.
std::map<std::string, Names> names_by_output() {
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    // The keys are spelled again in the cases of
    // TheSameThingHasTheSameNameInEveryOutputThatCarriesIt, so renaming one means changing both
    // places.
    std::map<std::string, Names> outputs;
    // The options matter here and below: a documented name counts as used only if one of these
    // runs prints it, so dropping an option can make a name look unused.
    outputs["query json"] = json_names(
        output_of({"query", tour, "--samples", "8", "--at-offset", "30", "--format", "json"}));
    for (const char* group_by : {"phase", "tile"}) {
        outputs[std::string("query csv by ") + group_by] =
            csv_names(output_of({"query", tour, "--group-by", group_by, "--format", "csv"}));
    }
    outputs["query csv by metadata"] = csv_names(output_of(
        {"query", tour, "--group-by", "metadata", "--metadata-key", "block", "--format", "csv"}));
    outputs["query csv samples"] =
        csv_names(output_of({"query", tour, "--samples", "3", "--format", "csv"}));
    outputs["query table"] =
        table_names(output_of({"query", tour, "--group-by", "phase", "--samples", "3", "--wide"}));
    outputs["exchange json"] = json_names(output_of({"exchange", tour, "--format", "json"}));
    outputs["exchange csv"] = csv_names(output_of({"exchange", tour, "--format", "csv"}));
    outputs["exchange table"] = table_names(output_of({"exchange", tour, "--wide"}));
    const std::vector<std::string> calibrate = {"calibrate", calibration,  "--target",
                                                "t",         "--build-id", "b"};
    std::vector<std::string> with_format = calibrate;
    with_format.insert(with_format.end(), {"--format", "json"});
    outputs["calibrate json"] = json_names(output_of(with_format));
    // Replaces the last word, "json", to reuse the same command line, so the value of --format
    // must stay at the end of the list.
    with_format.back() = "csv";
    outputs["calibrate csv"] = csv_names(output_of(with_format));
    outputs["calibrate table"] = table_names(output_of(calibrate));
    outputs["info json"] = json_names(output_of({"info", tour, "--format", "json"}));
    outputs["info table"] = table_names(output_of({"info", tour}));
    // Comparing the profile with itself is enough, since only the keys are collected and not the
    // differences.
    outputs["diff json"] = json_names(output_of({"diff", tour, tour, "--format", "json"}));
    // Several profiles in one command.
    outputs["query json of several"] =
        json_names(output_of({"query", tour, tour, "--samples", "2", "--format", "json"}));
    outputs["query csv of several"] =
        csv_names(output_of({"query", tour, tour, "--group-by", "tile", "--format", "csv"}));
    outputs["query table of several"] = table_names(
        output_of({"query", tour, tour, "--samples", "2", "--at-offset", "30", "--wide"}));
    outputs["exchange json of several"] =
        json_names(output_of({"exchange", tour, tour, "--format", "json"}));
    outputs["exchange csv of several"] =
        csv_names(output_of({"exchange", tour, tour, "--format", "csv"}));
    outputs["exchange table of several"] = table_names(output_of({"exchange", tour, tour}));
    outputs["info json of several"] =
        json_names(output_of({"info", tour, tour, "--format", "json"}));

    const std::string trace = temporary_path(".json");
    // The trace goes to the file, so the returned standard output is ignored; the call still
    // checks the exit status.
    output_of({"trace", tour, "-o", trace, "--max-events", "10"});
    outputs["trace"] = trace_names(read_file(trace));
    const TemporaryFile no_clock(R"({"clock_hz": 0, "tiles": [{"physical_tile": 0, "samples": [
        {"step": {}, "start_cycle": 0, "end_cycle": 5}]}]})");
    // Writes over the first trace, whose names have been collected by now. The file is removed
    // once, after both runs.
    output_of({"trace", no_clock.path(), "-o", trace});
    outputs["trace without a clock"] = trace_names(read_file(trace));
    std::remove(trace.c_str());

    const std::string report = temporary_path(".html");
    output_of({"report", tour, "-o", report});
    outputs["report"] = report_names(read_file(report));
    std::remove(report.c_str());
    return outputs;
}

// Checks both directions: a name that is written but not documented fails, and so does one that is
// documented but never written. Adding or renaming an output field therefore means editing the
// table in the docs too.
TEST(Names, EveryOutputUsesOnlyTheDocumentedNamesAndEveryNameIsUsed) {
    const Names documented = documented_names();
    // Stops the test if the table was not found or was read only in part; otherwise the first loop
    // would report almost every name as undocumented.
    ASSERT_GT(documented.size(), 40u);
    Names used;
    for (const auto& [output, names] : names_by_output()) {
        for (const std::string& name : names) {
            EXPECT_EQ(documented.count(name), 1u)
                << output << " writes \"" << name << "\", which the names table lacks";
            used.insert(name);
        }
    }
    for (const std::string& name : documented) {
        EXPECT_EQ(used.count(name), 1u)
            << "the names table lists \"" << name << "\", which no output writes";
    }
}

TEST(Names, TheSameThingHasTheSameNameInEveryOutputThatCarriesIt) {
    const std::map<std::string, Names> outputs = names_by_output();
    struct Case {
        const char* thing;
        // The name as field_of returns it: a group's time is listed as phase_ms even for a table
        // that shows it in another unit.
        const char* name;
        std::vector<std::string> outputs;
    } cases[] = {
        {"a sample's tile",
         "physical_tile",
         {"query json", "query csv samples", "query table", "exchange json", "exchange csv",
          "exchange table", "trace"}},
        {"a sample's start on the timeline", "offset", {"query json", "query table", "trace"}},
        {"a sample's length on the timeline", "duration", {"query json", "query table", "trace"}},
        {"a count of samples",
         "sample_count",
         {"query json", "query table", "exchange json", "exchange table", "calibrate json",
          "calibrate csv", "calibrate table", "info json", "info table", "trace", "report"}},
        {"a group's name", "name", {"query json", "query csv by phase", "query table", "report"}},
        {"the profile file",
         "file",
         {"info json", "info table", "trace", "query json of several", "exchange json of several",
          "info json of several"}},
        {"the profile of a row",
         "profile",
         {"query csv of several", "query table of several", "exchange csv of several",
          "exchange table of several"}},
        {"the exchange window", "event_cycles", {"exchange json", "trace", "report"}},
        {"cycles waiting on a partner", "partner_busy", {"exchange json", "trace", "report"}},
        {"the average of active tiles", "average_active_tiles", {"query json", "report"}},
        {"a group's duration in time", "phase_ms", {"query json", "query table", "report"}},
        {"a group's longest sample", "maximum_cycles", {"query json", "report"}},
    };
    for (const Case& c : cases) {
        for (const std::string& output : c.outputs) {
            // Must come before the lookup below, because at() throws when the key is missing, for
            // instance after a misspelled output.
            ASSERT_EQ(outputs.count(output), 1u) << output;
            EXPECT_EQ(outputs.at(output).count(c.name), 1u)
                << c.thing << ": " << output << " does not call it " << c.name;
        }
    }
}

// With "-" as the profile there is no path to show, so both outputs must carry the words "standard
// input" in its place.
TEST(Names, StandardInputIsCalledSoInTheTraceAndTheReport) {
    const std::string tour = read_file(example("format_tour.json"));
    const std::string trace = temporary_path(".json");
    ToolRun run = run_tool_with_input({"trace", "-", "-o", trace}, {tour});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace_text = read_file(trace);
    // Matches the raw text, so it also fixes the layout: no spaces, and "file" as the first key of
    // otherData.
    EXPECT_NE(trace_text.find("\"otherData\":{\"file\":\"standard input\""), std::string::npos);
    EXPECT_NE(trace_text.find("\"args\":{\"name\":\"standard input\"}"), std::string::npos)
        << "the process name";
    std::remove(trace.c_str());
    const std::string report = temporary_path(".html");
    run = run_tool_with_input({"report", "-", "-o", report}, {tour});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = read_file(report);
    EXPECT_NE(page.find("<title>Profile report: standard input</title>"), std::string::npos);
    // No element of the page may have a bare "-" as its whole content, which is how the argument
    // would look if it were shown unchanged.
    EXPECT_EQ(page.find(">-<"), std::string::npos);
    std::remove(report.c_str());
}

}  // namespace
}  // namespace vek_profile_cli::testing
