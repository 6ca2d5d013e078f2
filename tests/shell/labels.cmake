# Each test starts its own desktop and web view (the sanitised tree runs them too, with its own
# test build of the launcher): `ctest -LE window` leaves them out of a quick run.
set(TEST_LABELS window)
# One at a time keeps them from starving each other on a small machine.
set(TEST_PROPERTIES RESOURCE_LOCK desktop)
