#pragma once

// Included by every suite that waits with QTRY_*. On a slow or busy machine an event can
// take far longer than usual to arrive, so the QTRY_* waits that name no limit of their own
// wait up to a minute instead of Qt's five seconds. They still return as soon as their
// condition holds: only a failing test takes longer.
#include <QtTest/qtestcase.h>

#define ORVNE_TEST_PATIENCE_MS 60000

// A wait that fails ends at its limit. Qt's own then waits twice as long again, only to say
// whether a longer limit would have helped: with a minute's patience a failed wait took three,
// and two of them took a suite past its time limit, so that the rows after them never ran nor
// reported.
#ifndef QTRY_TIMEOUT_DEBUG_IMPL
#error "QtTest's QTRY_* waits no longer end through QTRY_TIMEOUT_DEBUG_IMPL: see how they wait now"
#endif
#undef QTRY_TIMEOUT_DEBUG_IMPL
#define QTRY_TIMEOUT_DEBUG_IMPL(expr, timeoutValue, step)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected)                                                               \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right)                                                               \
    QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right)                                                               \
    QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right)                                                               \
    QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right)                                                               \
    QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right)                                                               \
    QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right)                                                               \
    QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, ORVNE_TEST_PATIENCE_MS)
