// SPDX-License-Identifier: MIT
// The least a request can cost: a process that starts and exits.
int main() { return 0; }
