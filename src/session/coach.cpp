// PLACEHOLDER: replaced by the session implementation.
#include "session/coach.h"
