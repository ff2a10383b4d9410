// Filled by the calendar tests.
