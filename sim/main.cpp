// Placeholder: the simulator program's command line lands with the simulator.
int main() { return 1; }
