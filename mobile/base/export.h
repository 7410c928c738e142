#ifndef MOBILE_BASE_EXPORT_H_
#define MOBILE_BASE_EXPORT_H_

// Marks a symbol the shared library exports; everything else stays hidden.
#define MQ_EXPORT __attribute__((visibility("default")))

#endif  // MOBILE_BASE_EXPORT_H_
