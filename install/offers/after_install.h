#pragma once
// The four offers at the end of the installation, and the closing message.
#include "install/flow/session.h"

namespace install::offers {

void offer_program_search(Session& s);
void offer_database_manager(Session& s);
void offer_readme(Session& s);
void offer_quick_tour(Session& s);
void show_congratulations(Session& s);

}  // namespace install::offers
