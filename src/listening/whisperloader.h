#pragma once

#include "listening/finals.h"

// Loads Whisper models for the finals.
TranscriberLoader whisperLoader();
