#pragma once
// The maintenance window "发票维护" (TInvoiceQueryfrm) is declared here;
// the class is being written (browse frame helper).
