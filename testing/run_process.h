// Runs a program to its end as a user runs it, its standard output and error caught in files of
// a folder: one file per platform.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;  // exit status; -1 when it did not start or did not end by itself
    std::string out;
    std::string err;
};

// `args[0]` is the program's path; standard input is empty. The output goes to "out.txt" and
// "err.txt" in `folder`, and is returned as text (line ends as '\n').
ProcessResult RunProcess(std::vector<std::string> args, const std::filesystem::path& folder);

// A new, empty folder of a unique name in the system's temporary folder (none: empty path).
std::filesystem::path MakeTempFolder(const std::string& prefix);
