set(TEST_LABELS nosan)
# Each test starts its own desktop and web view: one at a time keeps them from starving
# each other on a small machine.
set(TEST_PROPERTIES RESOURCE_LOCK desktop)
