/*
 * Entry point that runs the application, then returns 0.
 */
#include "src/application.h"

int main() {
  corvelant::core::run_application();
  return 0;
}
