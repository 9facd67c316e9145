/*
 * Keeps a list of folders as a text file, one path a line: the writer joins the paths into one
 * text and replaces the file with it, and the reader splits it again, dropping empty lines and
 * repeats. A write error comes back with the file's path added.
 */
#include "card/added_folders.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include "card/card_file.h"
#include "card/path_text.h"

namespace fs = std::filesystem;

namespace card {

fs::path AddedFoldersFile(const fs::path& configHome) {
    return configHome / "tessel" / "card-folders.txt";
}

std::vector<fs::path> ReadAddedFolders(const fs::path& file) {
    std::vector<fs::path> folders;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Binary mode keeps the carriage return of a file saved with CRLF line ends, which would
        // otherwise become part of the path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const fs::path folder = PathFromText(line);
        if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

job::Result<job::Done> WriteAddedFolders(const fs::path& file,
                                         const std::vector<fs::path>& folders) {
    std::string text;
    for (const fs::path& folder : folders) {
        text += PathText(folder) + '\n';
    }
    std::error_code failure;
    fs::create_directories(file.parent_path(), failure);
    if (failure) return FileError(failure.message()).Within("writing " + PathText(file));
    job::Result<job::Done> written = ReplaceFile(
        file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return written.error().Within("writing " + PathText(file));
    return job::Done{};
}

}  // namespace card
