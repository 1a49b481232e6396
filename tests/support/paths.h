// Locations of the test data shipped in the repository.
#pragma once

#include <string>

// Folder holding the corpus streams, manifest.tsv and ref/.
std::string TestStreamsDir();
std::string TestStreamPath(const std::string& name);
