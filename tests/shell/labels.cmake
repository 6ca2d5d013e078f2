set(TEST_LABELS nosan)
