/*
 * The process entry, which hands straight over to `QuorvelApp::run`.
 */
#include "app/shell/quorvel_app.h"

int main(int argc, char** argv) { return quorvel::QuorvelApp::run(argc, argv); }
