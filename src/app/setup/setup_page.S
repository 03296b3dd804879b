/* The setup page, compiled in byte for byte from setup.html beside this file. */
    .section .rodata
    .global app_setup_page_data
    .hidden app_setup_page_data
    .type app_setup_page_data, @object
app_setup_page_data:
    .incbin "app/setup/setup.html"
app_setup_page_data_end:
    .size app_setup_page_data, app_setup_page_data_end - app_setup_page_data

    .balign 8
    .global app_setup_page_size
    .hidden app_setup_page_size
    .type app_setup_page_size, @object
app_setup_page_size:
    .quad app_setup_page_data_end - app_setup_page_data
    .size app_setup_page_size, 8

    .section .note.GNU-stack,"",@progbits
