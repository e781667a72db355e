#pragma once

// Models loaded for a speech service's recognizers so far, failed loads included.
struct SphinxLoads {
    int ahead = 0;    // on the loading thread
    int onDemand = 0; // by a recognizer that needed its model before the loading thread had it
    int total() const { return ahead + onDemand; }
};
