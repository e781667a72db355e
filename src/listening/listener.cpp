// PLACEHOLDER: replaced by the listener implementation.
#include "listening/listener.h"
