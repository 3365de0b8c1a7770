// StockUpdater: brings the editor's film, print media and camera profiles up to date.
#include "updater/ui/updater_main.h"

int main(int argc, char** argv) {
    return morvanta::updater::runStockUpdater(argc, argv);
}
