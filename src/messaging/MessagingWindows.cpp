#include "MessagingWindows.h"

void registerMessagingWindows()
{
}
