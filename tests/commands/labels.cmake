# These tests share the session's one keyring daemon, which once left a store unanswered
# while many test processes wrote at once: they take the keyring one at a time.
set(TEST_PROPERTIES RESOURCE_LOCK keyring)
