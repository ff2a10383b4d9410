// Filled by the moment tests.
