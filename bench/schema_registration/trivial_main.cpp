// Does nothing: whatever the process costs is start-up and exit.
int main() { return 0; }
