// Shared helpers of the tests; see the headers beside this file.
