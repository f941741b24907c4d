/* Stands in for Qt Charts: a library of that name for the licence check to refuse. */
int myrk5_fixture_chart(void);
int myrk5_fixture_chart(void) { return 1; }
