// Only carries the precompiled header the suites share.
