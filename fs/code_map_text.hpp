#pragma once
// The code map as a prompt carries it: a header, the top folders, then folders
// with their files and each file's symbols, the folders nearest to the open file
// and to the files and folders the conversation mentions first, until the budget
// is spent.
#include <cstddef>
#include <string>
#include <vector>

#include "fs/code_map.hpp"

struct MapAsk {
    std::size_t budget = 0;              // bytes of text at most
    std::vector<std::string> near;       // paths relative to the root: the open file, the mentions
};

struct MapText {
    std::string text;
    std::size_t filesShown = 0;
    std::size_t foldersShown = 0;
    bool complete = false;  // every folder and file is in the text
};

MapText writeCodeMap(const CodeMapView& map, const MapAsk& ask);
