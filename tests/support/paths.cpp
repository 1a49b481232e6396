/*
 * Builds test stream paths under the folder QB_TEST_STREAMS_DIR gives.
 */
#include "support/paths.h"

std::string TestStreamsDir() { return QB_TEST_STREAMS_DIR; }

std::string TestStreamPath(const std::string& name) { return TestStreamsDir() + "/" + name; }
