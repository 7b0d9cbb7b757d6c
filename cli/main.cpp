// Placeholder: the command line lands with the run driver.
int main() { return 1; }
