"""Machinery of the end-to-end suite: isolation, stand-in web application, fake browser, sound."""
