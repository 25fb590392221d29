# The receipt preview: the paper a sample makes, and the widget that shows it.
tarvelin_test(receipt_layout print/test_receipt_layout.cpp tarvelin_print)
tarvelin_test(receipt_preview app/test_receipt_preview.cpp tarvelin_app)
