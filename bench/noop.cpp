// The small program the launcher benchmark runs between two starts of the application.
int main() { return 0; }
