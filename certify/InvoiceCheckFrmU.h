#pragma once
// The certification window "发票认证" (TInvoiceCheckfrm) is declared here;
// the class is being written (browse frame helper).
