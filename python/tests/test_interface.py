"""The package's public names: each documented, and each declared in the type stubs."""

import ast
from pathlib import Path

import sectab


def test_every_public_name_has_a_docstring():
    for name in sectab.__all__:
        obj = getattr(sectab, name)
        assert obj.__doc__ and obj.__doc__.strip(), name
    for method in (sectab.Record.to_dict, sectab.Decoder.push, sectab.Decoder.__init__):
        assert method.__doc__


def test_the_stubs_declare_every_public_name():
    stub = Path(sectab.__file__).with_name("__init__.pyi")
    declared = {node.name for node in ast.parse(stub.read_text()).body
                if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert declared == set(sectab.__all__)
