#include "app/start_program.h"
#include "player/player.h"

int main(int argc, char* argv[]) {
    morvanel::player::register_schemes();  // before start_program creates the application
    return morvanel::start_program(argc, argv);
}
