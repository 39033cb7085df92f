#pragma once

// What the readers' tests compare a reading with: the invoice the fixture
// maker wrote.

#include <gtest/gtest.h>

#include "platform/einvoice/EInvoice.h"

// The fields a reading must bring back as the maker wrote them; withParties
// also the parties' address and bank lines, which an OFD does not carry.
inline void ExpectSameInvoice(const EInvoice& want, const EInvoice& got, bool withParties = true)
{
    EXPECT_EQ(want.special, got.special);
    EXPECT_EQ(want.fullyDigital, got.fullyDigital);
    EXPECT_EQ(want.code, got.code);
    EXPECT_EQ(want.number, got.number);
    EXPECT_EQ(want.date, got.date);
    EXPECT_EQ(want.amount, got.amount);
    EXPECT_EQ(want.tax, got.tax);
    EXPECT_EQ(want.total, got.total);
    EXPECT_EQ(want.sellerName, got.sellerName);
    EXPECT_EQ(want.sellerTaxId, got.sellerTaxId);
    EXPECT_EQ(want.buyerName, got.buyerName);
    EXPECT_EQ(want.buyerTaxId, got.buyerTaxId);
    if (withParties) {
        EXPECT_EQ(want.sellerAddressTel, got.sellerAddressTel);
        EXPECT_EQ(want.sellerBank, got.sellerBank);
        EXPECT_EQ(want.buyerAddressTel, got.buyerAddressTel);
        EXPECT_EQ(want.buyerBank, got.buyerBank);
    }
    ASSERT_EQ(want.lines.size(), got.lines.size());
    for (qsizetype i = 0; i < want.lines.size(); ++i) {
        EXPECT_EQ(want.lines[i].goodsName, got.lines[i].goodsName);
        EXPECT_EQ(want.lines[i].model, got.lines[i].model);
        EXPECT_EQ(want.lines[i].unit, got.lines[i].unit);
        EXPECT_EQ(want.lines[i].count, got.lines[i].count);
        EXPECT_EQ(want.lines[i].price, got.lines[i].price);
        EXPECT_EQ(want.lines[i].sum, got.lines[i].sum);
        EXPECT_EQ(want.lines[i].taxRate, got.lines[i].taxRate);
        EXPECT_EQ(want.lines[i].tax, got.lines[i].tax);
    }
    EXPECT_EQ(want.taxRate, got.taxRate);
}
