// The scenario executable: hands its command line and the scenario table to the check runner.
#include "check_runner/check.h"
#include "scenario_table.h"

int main(int argc, char** argv) {
    return check_runner::run(vek_profile::tests::scenario_table(), argc, argv);
}
