// Builds the precompiled headers that the tests share.
