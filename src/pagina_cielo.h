// The satellites page: the sky as the receiver sees it.
#pragma once

// Paints the whole satellites page and presents it.
void RepintaCielo();
