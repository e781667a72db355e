#pragma once

#include "listening/sphinx/loadedmodel.h"

// What a decoder tells whoever keeps it and loads it ahead of time.
class DecoderKeeper {
public:
    virtual ~DecoderKeeper() = default;

    // The decoder has loaded its model, on the loading thread (ahead) or for a user.
    virtual void count(bool ahead) = 0;
    // Frees a decoder's model, somewhere it takes no user's time.
    virtual void dispose(sphinx::LoadedModel loaded) = 0;

protected:
    DecoderKeeper() = default;
    DecoderKeeper(const DecoderKeeper&) = default;
    DecoderKeeper& operator=(const DecoderKeeper&) = default;
};
