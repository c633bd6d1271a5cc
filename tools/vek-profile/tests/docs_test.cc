// Every command shown in docs/profile-format.md, run from the top of the source tree, prints what
// the document shows after it: a block line "$ vek-profile ..." (continued over lines ending in
// a backslash) is a command, and the lines up to the next command or the end of the block are
// its standard output and standard error, in that order. A line that holds only "..." (at any
// indent) stands for any number of lines.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

struct Shown {
    std::size_t line = 0;  // of the command in the document, from 1
    std::string command;
    std::vector<std::string> arguments;  // after "vek-profile"
    std::vector<std::string> output;     // the lines shown
    bool closed = false;                 // its block has ended
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The words of a command line as a POSIX shell splits them (blanks, '...' and "..." quoting).
std::vector<std::string> words_of(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (const char c : command) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == ' ') {
            if (in_word) {
                words.push_back(word);
            }
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(word);
    }
    return words;
}

std::vector<Shown> shown_commands(const std::vector<std::string>& document) {
    std::vector<Shown> shown;
    bool in_block = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const std::string& line = document[i];
        if (line.starts_with("```")) {
            in_block = !in_block;
            continue;
        }
        if (!in_block) {
            continue;
        }
        if (line.starts_with("$ vek-profile ")) {
            Shown command{i + 1, line.substr(2), {}, {}, false};
            while (command.command.ends_with("\\") && i + 1 < document.size()) {
                command.command.pop_back();
                command.command += document[++i];
            }
            command.arguments = words_of(command.command);
            command.arguments.erase(command.arguments.begin());
            shown.push_back(std::move(command));
        } else if (!shown.empty() && !shown.back().closed) {
            shown.back().output.push_back(line);
        }
        // The end of a block closes the output of its last command.
        if (i + 1 < document.size() && document[i + 1].starts_with("```") && !shown.empty()) {
            shown.back().closed = true;
        }
    }
    return shown;
}

bool is_ellipsis(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first != std::string::npos && line.compare(first, std::string::npos, "...") == 0;
}

// Whether `actual` matches `expected`, where an ellipsis line matches any run of lines.
bool matches(const std::vector<std::string>& expected, std::size_t e,
             const std::vector<std::string>& actual, std::size_t a) {
    if (e == expected.size()) {
        return a == actual.size();
    }
    if (is_ellipsis(expected[e])) {
        for (std::size_t skip = a; skip <= actual.size(); ++skip) {
            if (matches(expected, e + 1, actual, skip)) {
                return true;
            }
        }
        return false;
    }
    return a < actual.size() && actual[a] == expected[e] && matches(expected, e + 1, actual, a + 1);
}

TEST(Docs, EveryCommandShownPrintsWhatIsShown) {
    const std::filesystem::path root = std::filesystem::path(VEK_EXAMPLES_DIR).parent_path();
    std::ifstream in(root / "docs" / "profile-format.md");
    ASSERT_TRUE(in) << "docs/profile-format.md";
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<Shown> commands = shown_commands(lines_of(text.str()));
    ASSERT_FALSE(commands.empty());

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root);
    for (Shown& shown : commands) {
        // A blank line ends the output shown; what follows it in the block is another example.
        while (!shown.output.empty() && shown.output.back().empty()) {
            shown.output.pop_back();
        }
        const ToolRun run = run_tool(shown.arguments);
        const std::vector<std::string> actual = lines_of(run.out + run.err);
        EXPECT_TRUE(matches(shown.output, 0, actual, 0)) << "docs/profile-format.md:" << shown.line
                                                         << ": " << shown.command << "\nshown:\n"
                                                         <<
            [&] {
                std::string out;
                for (const std::string& line : shown.output) {
                    out += line + "\n";
                }
                return out;
            }() << "printed:\n" << run.out << run.err;
    }
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace vek_profile_cli::testing
