// vn: the Varn search command (entry point).
int main() { return 0; }
