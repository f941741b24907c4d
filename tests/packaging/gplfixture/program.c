/* A program that links the stand-in for Qt Charts. */
int myrk5_fixture_chart(void);
int main(void) { return myrk5_fixture_chart() == 1 ? 0 : 1; }
