; Automatic postings of the accounting suite: none defined.
